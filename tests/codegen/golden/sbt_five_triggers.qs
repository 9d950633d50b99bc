$Body
    Q7TR41K

//-----------------------------------------------------
$option
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFFF
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad4,VolCtrl
    DirectTG   = 5
    OutputPin  = 2
    Debounce   = 16 ms
    ForcedPin  = TG1:P00,TG2:P01,TG3:P02,O1:P03,TG4:P04,TG5:P06,O2:P07
    Loudness   = 1.00

$File
    "<DIR>/a.wav",AD4

//-----------------------------------------------------
$input
EnTG:TG1 TG2 TG3 TG4 TG5 

disTG:X   X   X   X   X   

HR3: TG1 TG2 /Rls_H TG4 TG5 

//-----------------------------------------------------
$output
DOV: 0 0 
OS_0000: 0 0 

OS_0008: 1 0 

OS_0088: 1 Hz 

//-----------------------------------------------------

//-----------------------------------------------------
$Path
    int gIdx2,OnOff,iVol ;
    const TG2gCnt = 3 ;

//-----------------------------------------------------
PowerOn( )
{
    DOV ;
    gIdx2 = 0 ; OnOff = 0 ; 
    iVol = 8 ; // VOL(2/4)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(4/4) ;
    LVR(1) ;
    EnTG ;
    PowerOn_Steps:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0000;    PlayW(V1,7813);         // a.wav 
        goto PowerOnEnd ;

    //-------------------------
    PowerOnEnd:
}
Sleep( )
{
    DOV ;
}
//-----------------------------------------------------
TG1( ){ 

    EnTG ;
    //--------------
    // on/off
    //--------------
    if(OnOff==1) // if onoff = tg then stop
    {
        Stop ;
        goto TG1Exit ;
    }
    OnOff = 1 ;

    Repeat1:

    //-------------------------
    TG1G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,7813);         // a.wav 
        goto TG1End ;

    //-------------------------
    TG1End:
    // EUR
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat1 ; 	// SBT.loop 
    TG1Exit:
        OnOff = 0 ;
}
//-----------------------------------------------------
TG2( ){ 

    EnTG ;
    OnOff = 0 ;

    //-------------------------
    // multiple groups
    //-------------------------
    gIdx2++ ;
    if(gIdx2>TG2gCnt)  gIdx2 = 1 ;

    Repeat2:

        switch(gIdx2){
        case   1: 	goto TG2G1 ;
        case   3: 	goto TG2G3 ;
        default: 
                    Stop ;
                    goto TG2End ;
        }
    //-------------------------
    TG2G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0000;    PlayW(V1,7813);         // a.wav 
        goto TG2End ;

    //-------------------------
    TG2G3:        // # Group3 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0088;    PlayW(V1,7813);         // a.wav 
        goto TG2End ;

    //-------------------------
    TG2End:
    // LUR
    delay(4ms) ; // prevent from WDT-RST
    if(TG2==0) goto Repeat2 ; // 0: pressed
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat2 ; 	// SBT.loop 
    TG2Exit:
}
//-----------------------------------------------------
TG3( ){ 

    HR3 ;
    OnOff = 0 ;

    Repeat3:

    //-------------------------
    TG3G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,7813);         // a.wav 
        goto TG3End ;

    //-------------------------
    TG3End:
    // EHR
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat3 ; 	// SBT.loop 
    TG3Exit:
}
//-----------------------------------------------------
TG4( ){ 

    if( iVol == 16 )
    {              
    }              
    else           
    {              
    	iVol += 4 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
//-----------------------------------------------------
TG5( ){ 

    disTG ; // iReTG
    OnOff = 0 ;

    Repeat5:

    //-------------------------
    TG5G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0088;    PlayW(V1,7813);         // a.wav 
        goto TG5End ;

    //-------------------------
    TG5End:
    // LUI
    delay(4ms) ; // prevent from WDT-RST
    if(TG5==0) goto Repeat5 ; // 0: pressed
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat5 ; 	// SBT.loop 
    TG5Exit:
}
Rls_H(){// released from  HI & HR
    Stop ;
    enTG ;
}
//-----------------------------------------------------
